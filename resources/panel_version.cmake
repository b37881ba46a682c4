# Writes the version that a panel archive's own manifest declares, so the archive and
# PlimPanel.version can never disagree. Fails the build when the manifest is not the Plim panel's
# or does not state its version in the form the install script checks for.
#   cmake -DZXP=<archive> -DOUTPUT=<version file> -DWORK=<scratch folder> -P panel_version.cmake
foreach(var ZXP OUTPUT WORK)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "panel_version.cmake needs -D${var}=...")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(ARCHIVE_EXTRACT INPUT "${ZXP}" DESTINATION "${WORK}" PATTERNS "CSXS/manifest.xml")
set(manifest_file "${WORK}/CSXS/manifest.xml")
if(NOT EXISTS "${manifest_file}")
    message(FATAL_ERROR "${ZXP} holds no CSXS/manifest.xml")
endif()
file(READ "${manifest_file}" manifest)
file(REMOVE_RECURSE "${WORK}")

string(REGEX MATCH "<ExtensionManifest[^>]*>" root "${manifest}")
if(NOT root)
    message(FATAL_ERROR "The manifest in ${ZXP} has no ExtensionManifest element")
endif()
string(FIND "${root}" "ExtensionBundleId=\"co.plim.panel\"" id_at)
if(id_at EQUAL -1)
    message(FATAL_ERROR "The manifest in ${ZXP} is not the Plim panel's (ExtensionBundleId=\"co.plim.panel\")")
endif()
if(NOT root MATCHES "[ \t\r\n]ExtensionBundleVersion=\"([^\"]+)\"")
    message(FATAL_ERROR "The manifest in ${ZXP} states no ExtensionBundleVersion=\"...\"")
endif()
set(version "${CMAKE_MATCH_1}")

file(WRITE "${OUTPUT}" "${version}\n")
