# Runs at install time: the desktop entry, the D-Bus service file and the AppStream metainfo name
# the installed program by its absolute path, so they are written for the prefix the install goes
# to (also a `cmake --install --prefix` chosen after the build), and for DESTDIR staging.
set(program "${CMAKE_INSTALL_PREFIX}/${bin_dir}/brellow")
# file(INSTALL) puts DESTDIR in front of the destination itself.
set(stage "${CMAKE_INSTALL_PREFIX}")
set(generated "${binary_dir}/install-templates")
foreach(entry
    "app.brellow.Brellow.desktop.in|${apps_dir}|${bundle_id}.desktop"
    "app.brellow.Brellow.service.in|${dbus_services_dir}|${bundle_id}.service"
    "app.brellow.Brellow.metainfo.xml.in|${metainfo_dir}|${bundle_id}.metainfo.xml")
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 template)
  list(GET parts 1 folder)
  list(GET parts 2 name)
  configure_file("${source_dir}/packaging/${template}" "${generated}/${name}" @ONLY)
  file(INSTALL "${generated}/${name}" DESTINATION "${stage}/${folder}")
endforeach()

# A prefix outside the package manager gets its MIME cache here, which is how xdg-open finds the
# scheme handlers; a package leaves this to the system's trigger (DESTDIR staging).
find_program(update_desktop_database update-desktop-database)
if(update_desktop_database AND "$ENV{DESTDIR}" STREQUAL "")
  execute_process(COMMAND "${update_desktop_database}" "${stage}/${apps_dir}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(WARNING "update-desktop-database ${stage}/${apps_dir} failed (${status})")
  endif()
endif()
