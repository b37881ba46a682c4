# Carries a signed panel archive into the build only when its signature verifies; otherwise stops
# the build with the reason. The copy is the one checked, so what is carried is what was verified.
#   cmake -DZXP=<archive> -DOUTPUT=<carried copy> -DVERIFIER=<plim-panel-sign> -P carry_panel.cmake
foreach(var ZXP OUTPUT VERIFIER)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "carry_panel.cmake needs -D${var}=...")
    endif()
endforeach()

get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}")
file(REMOVE "${OUTPUT}")
file(COPY_FILE "${ZXP}" "${OUTPUT}")
execute_process(COMMAND "${VERIFIER}" verify "${OUTPUT}" RESULT_VARIABLE result OUTPUT_QUIET
                ERROR_VARIABLE reason ERROR_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
    file(REMOVE "${OUTPUT}")
    string(REPLACE "${OUTPUT}: " "" reason "${reason}")
    message(FATAL_ERROR "PLIM_PANEL_ZXP ${ZXP} cannot be carried: ${reason}")
endif()
