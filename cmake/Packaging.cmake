# Installation as a desktop program (cmake --install) and its Debian package
# (cpack -G DEB, or scripts/package.sh). Names, version and description come
# from the identity that the program has compiled in.
include(GNUInstallDirs)

file(READ "${PROJECT_SOURCE_DIR}/config/app.json" KIVOR_APP_JSON)
string(JSON KIVOR_PRODUCT_NAME GET "${KIVOR_APP_JSON}" productName)
string(JSON KIVOR_IDENTIFIER GET "${KIVOR_APP_JSON}" identifier)
string(JSON KIVOR_PACKAGE_VERSION GET "${KIVOR_APP_JSON}" package version)
string(JSON KIVOR_PACKAGE_DESCRIPTION GET "${KIVOR_APP_JSON}" package description)
string(JSON KIVOR_AUTHOR GET "${KIVOR_APP_JSON}" package authors 0)

# Debian names allow no "_", so the package takes the program's name.
set(KIVOR_PROGRAM kivor-vorpel)
set(KIVOR_PACKAGE_NAME ${KIVOR_PROGRAM})
set(KIVOR_PERSIAN_NAME "ورپل")  # the window's Persian title
set(KIVOR_RELEASE_DATE 2026-12-31)
string(SUBSTRING ${KIVOR_RELEASE_DATE} 0 4 KIVOR_RELEASE_YEAR)
set(KIVOR_RELEASE_DATE_RFC2822 "Thu, 31 Dec 2026 00:00:00 +0000")
set(KIVOR_PACKAGE_MAINTAINER "${KIVOR_AUTHOR} <desktop@${KIVOR_PLATFORM_DOMAIN}>"
    CACHE STRING "the Debian package's maintainer, name and mail address")

set(packaging_in "${PROJECT_SOURCE_DIR}/packaging")
set(packaging_out "${PROJECT_BINARY_DIR}/packaging")
set(doc_dir "${CMAKE_INSTALL_DATADIR}/doc/${KIVOR_PACKAGE_NAME}")

install(TARGETS kivor-vorpel RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

configure_file("${packaging_in}/desktop-entry.in" "${packaging_out}/${KIVOR_IDENTIFIER}.desktop" @ONLY)
install(FILES "${packaging_out}/${KIVOR_IDENTIFIER}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")

configure_file("${packaging_in}/metainfo.xml.in" "${packaging_out}/${KIVOR_IDENTIFIER}.metainfo.xml" @ONLY)
install(FILES "${packaging_out}/${KIVOR_IDENTIFIER}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# The bundle's PNG icons by the size they are drawn at; icon.ico is for other systems.
foreach(icon IN ITEMS "32x32.png=32x32" "128x128.png=128x128" "128x128@2x.png=256x256" "icon.png=512x512")
  string(REPLACE "=" ";" icon "${icon}")
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES "${PROJECT_SOURCE_DIR}/desktop-icons/${file}"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps" RENAME "${KIVOR_IDENTIFIER}.png")
endforeach()

# The manual page and the Debian changelog go compressed, as Debian keeps them.
find_program(GZIP_TOOL gzip REQUIRED)
function(kivor_install_gzipped template output destination)
  configure_file("${packaging_in}/${template}" "${packaging_out}/${output}" @ONLY)
  add_custom_command(OUTPUT "${packaging_out}/${output}.gz"
    COMMAND ${GZIP_TOOL} -9 -n --force --keep "${packaging_out}/${output}"
    DEPENDS "${packaging_out}/${output}" VERBATIM)
  add_custom_target(kivor_${output}_gz ALL DEPENDS "${packaging_out}/${output}.gz")
  install(FILES "${packaging_out}/${output}.gz" DESTINATION "${destination}")
endfunction()
kivor_install_gzipped(kivor-vorpel.1.in ${KIVOR_PROGRAM}.1 "${CMAKE_INSTALL_MANDIR}/man1")
kivor_install_gzipped(changelog.in changelog "${doc_dir}")
configure_file("${packaging_in}/copyright.in" "${packaging_out}/copyright" @ONLY)
install(FILES "${packaging_out}/copyright" DESTINATION "${doc_dir}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KIVOR_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${KIVOR_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR ${KIVOR_AUTHOR})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${KIVOR_PACKAGE_DESCRIPTION})
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "The desktop program of the Kivor platform's vorpel panel: the panel in a"
  "window of its own, with a sign-in shared with the maker's other desktop"
  "programs through the desktop keyring, installation of programs from the"
  "platform's catalogue, and speech through speech-dispatcher.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KIVOR_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KIVOR_PLATFORM_ORIGIN})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS speech-dispatcher)  # spd-say, for speech
include(CPack)
