# For the people who install the tool: the man page, the docs, the Debian
# layout under the prefix and the Debian package.

# --- Installation: the Debian layout under the prefix.
include(GNUInstallDirs)
install(TARGETS grade-migrate RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian ships man pages compressed; -n keeps the file the same from build to build.
set(GM_MAN_PAGE ${CMAKE_BINARY_DIR}/man/grade-migrate.1)
add_custom_command(OUTPUT ${GM_MAN_PAGE}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/docs/grade-migrate.1 ${GM_MAN_PAGE}
  COMMAND gzip -9nf ${GM_MAN_PAGE}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/grade-migrate.1
  VERBATIM)
add_custom_target(gm_man_page ALL DEPENDS ${GM_MAN_PAGE}.gz)
install(FILES ${GM_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The README and the operations guide with their links reduced to file
# names, Debian's changelog compressed as the man page is, and the other
# docs as they are: all side by side in the doc folder.
set(GM_DOC_DIR ${CMAKE_BINARY_DIR}/doc)
set(GM_DOCS)
foreach(doc README.md docs/operations.md)
  get_filename_component(name ${doc} NAME)
  add_custom_command(OUTPUT ${GM_DOC_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/${doc} -DOUT=${GM_DOC_DIR}/${name}
      -P ${CMAKE_SOURCE_DIR}/cmake/flatten_doc_links.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/${doc} ${CMAKE_SOURCE_DIR}/cmake/flatten_doc_links.cmake
    VERBATIM)
  list(APPEND GM_DOCS ${GM_DOC_DIR}/${name})
endforeach()

# The changelog's latest entry must be this version: the package's version
# is the project's.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog GM_CHANGELOG_HEAD LIMIT_COUNT 1)
if(NOT GM_CHANGELOG_HEAD MATCHES "^grade-migrate \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins '${GM_CHANGELOG_HEAD}', "
    "not an entry for version ${PROJECT_VERSION}")
endif()
add_custom_command(OUTPUT ${GM_DOC_DIR}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/changelog ${GM_DOC_DIR}/changelog
  COMMAND gzip -9nf ${GM_DOC_DIR}/changelog
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  VERBATIM)
list(APPEND GM_DOCS ${GM_DOC_DIR}/changelog.gz)
add_custom_target(gm_docs ALL DEPENDS ${GM_DOCS})

install(FILES
  ${GM_DOCS}
  docs/odbc.ini.example
  sql/schema.sql
  packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# --- systemd: a service run per agent, its timer (enabled by no one but the
# operator), the user it runs as, and the examples of its settings.
install(FILES packaging/systemd/grade-migrate@.service packaging/systemd/grade-migrate@.timer
  DESTINATION lib/systemd/system)
install(FILES packaging/systemd/sysusers.conf
  DESTINATION lib/sysusers.d RENAME grade-migrate.conf)
install(FILES packaging/examples/agent.env DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES docs/odbc.ini.example
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples RENAME odbc.ini)

# --- The Debian package: cpack in the build folder writes package/*.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME grade-migrate)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "grade-migrate maintainers <maintainers@grade-migrate.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "copies game results from player_grade into ct_grade_core over ODBC")
set(CPACK_PACKAGE_DESCRIPTION
  "grade-migrate copies one agent's game results from the table player_grade into
ct_grade_core of the same MySQL/MariaDB database, through an ODBC data source.
A row already copied is never copied again, so a run resumes where the last
one ended. Meant to run from cron or a systemd timer.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
# The C and C++ libraries and libodbc2 come from dpkg-shlibdeps; the ODBC
# driver manager's tools and Debian's MariaDB driver are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "unixodbc, odbc-mariadb")
# postinst makes the units' user.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
