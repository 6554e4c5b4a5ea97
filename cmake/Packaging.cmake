# The Debian packages `cpack -G DEB` makes from the install components (scripts/package.sh runs
# it on a Release build installed under /usr):
#   libtallybrook1     Runtime: the library, stripped; its Depends are what dpkg-shlibdeps finds
#                      the library needs
#   libtallybrook-dev  Development: headers, the link a linker finds, pkg-config file, CMake
#                      package, example hosts and simulated terminal; depends on the same
#                      version of libtallybrook1

set(CPACK_PACKAGE_NAME tallybrook)
set(CPACK_PACKAGE_VENDOR "Tallybrook")
set(CPACK_PACKAGE_CONTACT "Tallybrook developers <tallybrook@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Payment-terminal library for cash-register programs")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL Runtime Development)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtallybrook1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Payment-terminal library for cash-register programs
libTallybrook.so.1 has payment terminals carry out payments and device services over a USB
serial link or the LAN.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtallybrook-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libtallybrook1 (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "Payment-terminal library for cash-register programs (development files)
Headers, pkg-config file and CMake package for building a register program against libTallybrook,
with example hosts and a simulated terminal under /usr/share/tallybrook.")

include(CPack)
