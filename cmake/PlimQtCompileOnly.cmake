# The Qt code compiled but never linked, for a standard library the installed Qt was not built with
# (libc++ against Debian's Qt, built for libstdc++): the application, the programs over it and, with
# the tests, the window's tests. It shows that the code compiles there; nothing of it runs.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets Test)

# Every file of the application but the Mac's own, which need the Mac's frameworks.
file(GLOB app_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/*.cpp)
list(FILTER app_sources EXCLUDE REGEX "_mac\\.cpp$")
add_library(qt_compile_only OBJECT
    ${app_sources}
    ${PROJECT_SOURCE_DIR}/tools/window_states.cpp
    ${PROJECT_SOURCE_DIR}/tools/shots_main.cpp
    ${PROJECT_SOURCE_DIR}/tools/render_icon.cpp
)
target_link_libraries(qt_compile_only PRIVATE Qt6::Widgets model)
target_compile_definitions(qt_compile_only PRIVATE PLIM_INSTALLER_VERSION="${PLIM_INSTALLER_VERSION}")
plim_target_defaults(qt_compile_only)

if(PLIM_BUILD_TESTS)
    file(GLOB app_test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/app/*.cpp)
    add_library(qt_tests_compile_only OBJECT ${app_test_sources})
    target_link_libraries(qt_tests_compile_only PRIVATE Qt6::Widgets Qt6::Test model test_support GTest::gtest
                                                        GTest::gmock)
    # The paths the tests would be built with; only their spelling matters here.
    target_compile_definitions(qt_tests_compile_only PRIVATE
        PLIM_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
        PLIM_RESOURCES_DIR="${PLIM_RESOURCES_DIR}"
        PLIM_INSTALLER_VERSION="${PLIM_INSTALLER_VERSION}"
        CMAKE_COMMAND="${CMAKE_COMMAND}"
        PANEL_VERSION_SCRIPT="${PROJECT_SOURCE_DIR}/resources/panel_version.cmake"
        PLIM_APP="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/plim-panel-installer"
        PLIM_E2E_DRIVER="${CMAKE_BINARY_DIR}/app_end_to_end_driver.so"
        PLIM_CLI_PROGRAM="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/plim-panel")
    plim_target_defaults(qt_tests_compile_only)
endif()
