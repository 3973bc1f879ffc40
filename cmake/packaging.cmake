# What an install puts where, and the Debian package made of it by
# `cpack -G DEB`: the four programs, the README, the sample configuration,
# the logrotate rule, the systemd units and the sysusers.d and tmpfiles.d
# entries for the service user and its folders.
include(GNUInstallDirs)
# An install, and cpack, take the programs as built: they do not build the
# tests and benchmarks first (build, then install).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

install(TARGETS quelm qmedit qmpurge qmtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quelm)
install(FILES examples/quelm.ini DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/quelm)
install(FILES examples/logrotate/quelm DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/quelm/logrotate)

# The unit names the installed qmpurge, so it is made when the prefix is
# known: a package's (/usr) is given only to the install step.
set(QUELM_UNIT_OUT ${CMAKE_BINARY_DIR}/packaging/qmpurge.service)
install(CODE "
  set(QUELM_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/systemd/qmpurge.service.in\" \"${QUELM_UNIT_OUT}\" @ONLY)
")
# lib/, not the library folder: systemd reads lib/systemd, lib/sysusers.d and
# lib/tmpfiles.d under /usr and under /usr/local.
install(FILES ${QUELM_UNIT_OUT} packaging/systemd/qmpurge.timer DESTINATION lib/systemd/system)
install(FILES packaging/sysusers.d/quelm.conf DESTINATION lib/sysusers.d)
install(FILES packaging/tmpfiles.d/quelm.conf DESTINATION lib/tmpfiles.d)

set(CPACK_PACKAGE_NAME quelm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quelm")
set(CPACK_PACKAGE_CONTACT "Quelm sysop <root@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "time bank door for bulletin-board systems")
set(CPACK_PACKAGE_DESCRIPTION
    "A caller who does not need all the minutes of a call deposits the spare ones into an account and "
    "withdraws them in a later call. The door quelm, the account editor qmedit, the nightly purge qmpurge "
    "(a systemd timer) and the sysop's tool qmtool.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The library dependencies as dpkg-shlibdeps finds them in the programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
