// A process of its own that maps the shared section (named by TALLYBROOK_SHARED_SECTION):
//   get              prints the window result
//   set V            sets it to V
//   hold V MARKER    sets it to V, creates the file MARKER, and keeps the section until its
//                    standard input closes
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/shared_section.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "get") == 0) {
    std::printf("%d\n", GetOrvikWinResult());
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "set") == 0) {
    SetOrvikWinResult(std::atoi(argv[2]));
    return 0;
  }
  if (argc >= 4 && std::strcmp(argv[1], "hold") == 0) {
    SetOrvikWinResult(std::atoi(argv[2]));
    if (FILE* marker = std::fopen(argv[3], "w")) std::fclose(marker);
    while (std::fgetc(stdin) != EOF) {
    }
    return 0;
  }
  std::fprintf(stderr, "usage: shared_section_probe get | set V | hold V MARKER\n");
  return 2;
}
