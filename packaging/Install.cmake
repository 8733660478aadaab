# What `cmake --install` puts where; the Debian packages (debian/) split it into zentrova,
# zentrova-config and zentrova-console. Programs live together in one private folder, because each
# finds its siblings (harvola starts nodrik) and the shipped upssnmp.ini beside its executable.
include(GNUInstallDirs)
set(ZENTROVA_PROGRAM_DIR "lib/zentrova" CACHE STRING "Folder of the programs, relative to the prefix")
set(ZENTROVA_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING "Folder of the systemd units")

set(zentrova_program_path "${CMAKE_INSTALL_PREFIX}/${ZENTROVA_PROGRAM_DIR}")
if(ZENTROVA_DEFAULT_HOME)
    set(zentrova_data_path "${ZENTROVA_DEFAULT_HOME}/Data")
else()
    set(zentrova_data_path "${zentrova_program_path}/Data")
endif()

# Every program of the system that this tree builds; the simulators and tests stay out.
foreach(program nodrik harvola zentrovactl kivra tessbar zentrova-nutd zentrova-web)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${ZENTROVA_PROGRAM_DIR})
    endif()
endforeach()
install(FILES packaging/Data/upssnmp.ini DESTINATION ${ZENTROVA_PROGRAM_DIR})
if(EXISTS ${PROJECT_SOURCE_DIR}/console/help)
    install(DIRECTORY console/help/ DESTINATION ${ZENTROVA_PROGRAM_DIR}/help)
endif()

# The units in packaging/ name /opt/zentrova, where packaging/install.sh puts the programs.
file(GLOB zentrova_units CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/packaging
    ${PROJECT_SOURCE_DIR}/packaging/*.service ${PROJECT_SOURCE_DIR}/packaging/*.timer)
foreach(unit ${zentrova_units})
    file(READ packaging/${unit} text)
    string(REPLACE "/opt/zentrova/Data" "${zentrova_data_path}" text "${text}")
    string(REPLACE "/opt/zentrova/" "${zentrova_program_path}/" text "${text}")
    file(WRITE ${CMAKE_BINARY_DIR}/units/${unit} "${text}")
    install(FILES ${CMAKE_BINARY_DIR}/units/${unit} DESTINATION ${ZENTROVA_SYSTEMD_UNIT_DIR})
endforeach()
list(TRANSFORM zentrova_units PREPEND packaging/)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zentrova_units})

install(FILES packaging/50-zentrova-harvola.rules DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/rules.d)
install(FILES packaging/zentrovactl.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME zentrovactl)
install(FILES packaging/Tessbar.ini.template DESTINATION ${CMAKE_INSTALL_DATADIR}/zentrova)
install(FILES packaging/prometheus/zentrova-alerts.yml packaging/prometheus/zentrova-alerts.test.yml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/zentrova/prometheus)
install(FILES packaging/desktop/zentrova-kivra.desktop packaging/desktop/zentrova-tessbar.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/icons/zentrova-kivra.svg packaging/icons/zentrova-tessbar.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The manual page of zentrovactl is made from its own help text, with the data folder it uses.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/zentrovactl.1
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env ZENTROVA_DATA_FOLDER=${zentrova_data_path}
        sh ${PROJECT_SOURCE_DIR}/packaging/make-manpage.sh $<TARGET_FILE:zentrovactl> > ${CMAKE_BINARY_DIR}/man/zentrovactl.1
    DEPENDS zentrovactl ${PROJECT_SOURCE_DIR}/packaging/make-manpage.sh
    VERBATIM)
add_custom_target(manpages ALL DEPENDS ${CMAKE_BINARY_DIR}/man/zentrovactl.1)
foreach(page kivra tessbar)
    file(READ packaging/man/${page}.1 text)
    string(REPLACE "@DATA@" "${zentrova_data_path}" text "${text}")
    file(WRITE ${CMAKE_BINARY_DIR}/man/${page}.1 "${text}")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS packaging/man/kivra.1 packaging/man/tessbar.1)
install(FILES ${CMAKE_BINARY_DIR}/man/zentrovactl.1 ${CMAKE_BINARY_DIR}/man/kivra.1 ${CMAKE_BINARY_DIR}/man/tessbar.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
