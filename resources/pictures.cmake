# The pictures: drawn at build time by tb_picture_generator (Cairo) and embedded in tb_core as a
# generated source; the PNG files are also left in build/resources/pictures for a look.
add_executable(tb_picture_generator ${CMAKE_CURRENT_LIST_DIR}/picture_generator.cpp)
target_include_directories(tb_picture_generator PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(tb_picture_generator PRIVATE PkgConfig::CAIRO)

set(tb_pictures_source ${CMAKE_CURRENT_BINARY_DIR}/embedded_pictures.cpp)
set(tb_pictures_folder ${CMAKE_CURRENT_BINARY_DIR}/pictures)
add_custom_command(
  OUTPUT ${tb_pictures_source}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${tb_pictures_folder}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:tb_picture_generator> ${tb_pictures_source} ${tb_pictures_folder}
  DEPENDS tb_picture_generator
  COMMENT "Drawing the pictures"
  VERBATIM)
add_custom_target(tb_pictures DEPENDS ${tb_pictures_source})
add_dependencies(tb_core tb_pictures)

target_sources(tb_core PRIVATE
  ${tb_pictures_source}
  ${CMAKE_CURRENT_LIST_DIR}/resources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialog_templates.cpp)
