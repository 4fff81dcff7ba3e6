# Installing the library as hosts use it: the shared library with its soname
# and symbol versions, the windows plugin beside it, the header, a pkg-config file and a CMake package, the
# data the library finds beside itself (share/quorreportprint), quorprint with
# its man page, the docs; and the Debian packages made from that by CPack.
#
# Components: runtime (library, windows plugin and data), development (header, pkg-config,
# CMake package, docs), quorprint (program, man page, samples).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The header carries the version hosts compile against; it must be the
# project's.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/quorreportprint.h qrp_header_version
     REGEX "^#define QRP_VERSION_STRING ")
if(NOT qrp_header_version MATCHES "\"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "include/quorreportprint.h says ${qrp_header_version}; the project is ${PROJECT_VERSION}")
endif()

set(QRP_DATA_DESTINATION ${CMAKE_INSTALL_DATADIR}/quorreportprint)
set(QRP_DOC_DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorreportprint)
set(QRP_CMAKE_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QuorReportPrint)

install(TARGETS quorreportprint EXPORT QuorReportPrintTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The library opens its Qt windows from the file beside its own.
install(TARGETS quorreportprint_qt LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/include/quorreportprint.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/ DESTINATION ${QRP_DATA_DESTINATION}
        COMPONENT runtime)

install(TARGETS quorprint RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT quorprint)
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/quorprint.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT quorprint)
# Found by bash-completion by the program's name.
install(FILES ${PROJECT_SOURCE_DIR}/tools/quorprint/quorprint.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quorprint
        COMPONENT quorprint)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/ DESTINATION ${QRP_DATA_DESTINATION}/samples
        COMPONENT quorprint PATTERN "make-db.sh" EXCLUDE PATTERN "hosts" EXCLUDE)

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${QRP_DOC_DESTINATION}
        COMPONENT development)
# The guides with their pictures and the examples they print.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${QRP_DOC_DESTINATION}
        COMPONENT development FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "*.xml"
        PATTERN "*.csv" PATTERN "*.txt" PATTERN man EXCLUDE)

# The Free Pascal unit, for -Fu<datadir>/quorreportprint/pascal.
install(FILES ${PROJECT_SOURCE_DIR}/bindings/pascal/quorreportprint.pas
        DESTINATION ${QRP_DATA_DESTINATION}/pascal COMPONENT development)
# The Python package where Debian's Python finds packages of the system.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/python/quorreportprint/
        DESTINATION lib/python3/dist-packages/quorreportprint COMPONENT python
        FILES_MATCHING PATTERN "*.py" PATTERN __pycache__ EXCLUDE)

# CMake package: find_package(QuorReportPrint) gives QuorReportPrint::quorreportprint.
install(EXPORT QuorReportPrintTargets NAMESPACE QuorReportPrint::
        DESTINATION ${QRP_CMAKE_DESTINATION} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuorReportPrintConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuorReportPrintConfig.cmake INSTALL_DESTINATION ${QRP_CMAKE_DESTINATION})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorReportPrintConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuorReportPrintConfig.cmake
              ${PROJECT_BINARY_DIR}/QuorReportPrintConfigVersion.cmake
        DESTINATION ${QRP_CMAKE_DESTINATION} COMPONENT development)

# pkg-config file. Its prefix is the one installed into, known only when
# installing (cmake --install --prefix, CPack), so it is written then.
set(QRP_PC_PREFIX "@QRP_PC_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/cmake/quorreportprint.pc.in
               ${PROJECT_BINARY_DIR}/quorreportprint.pc.in @ONLY)
install(CODE "
  set(QRP_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/quorreportprint.pc.in\"
                 \"${PROJECT_BINARY_DIR}/quorreportprint.pc\" @ONLY)" COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/quorreportprint.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# Debian packages: cpack --config build/<tree>/CPackConfig.cmake (configure the
# tree with -DCMAKE_INSTALL_PREFIX=/usr for Debian's library folders).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorreportprint)
set(CPACK_PACKAGE_VENDOR "QuorReportPrint")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Each package's description: its first line is the summary.
set(CPACK_COMPONENTS_ALL runtime development quorprint python)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "QuorReportPrint developers")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The plugin and quorprint link the library, which no installed package
# provides yet: dpkg-shlibdeps finds it in the staging folder of the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${PROJECT_BINARY_DIR}/_CPack_Packages/Linux/DEB/${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-Linux/runtime/${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libquorreportprint${QRP_SOVERSION})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# libcups is opened when a CUPS printer is first asked for, gdk-pixbuf when a
# picture is first read, so no link dependency names them: the package does.
# The windows plugin's libraries (Qt) come from its own link dependencies.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libcups2, libgdk-pixbuf-2.0-0")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS
    "fonts-liberation2, fonts-arphic-uming, fonts-arphic-ukai, fonts-wqy-zenhei")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
   "report printing library for host applications
QuorReportPrint builds list, account, position and template reports from a
template project, an XML report configuration, printer settings and the
host's rows, and prints them through CUPS or to PDF files.")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
file(WRITE ${PROJECT_BINARY_DIR}/cpack/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/cpack/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libquorreportprint-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libquorreportprint${QRP_SOVERSION} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
   "report printing library for host applications (development files)
The C header, the pkg-config file, the CMake package, the Free Pascal unit
and the documentation of the QuorReportPrint library.")

set(CPACK_DEBIAN_QUORPRINT_PACKAGE_NAME quorprint)
set(CPACK_DEBIAN_QUORPRINT_PACKAGE_SECTION utils)
# The program finds its font configuration in the library's data folder.
set(CPACK_DEBIAN_QUORPRINT_PACKAGE_DEPENDS "libquorreportprint${QRP_SOVERSION} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_QUORPRINT_DESCRIPTION
   "print, export and edit QuorReportPrint reports from the command line
quorprint prints, exports to PDF or PNG and builds reports, checks printers
and edits the columns of report configurations; with sample reports.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-quorreportprint)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
# ctypes opens the library by its soname.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, libquorreportprint${QRP_SOVERSION} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION
   "report printing library for host applications (Python binding)
The quorreportprint package: datasets, printing, exports, configuration
editing and the embedded preview of the QuorReportPrint library over ctypes.")
include(CPack)
