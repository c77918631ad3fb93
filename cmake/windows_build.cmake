# The Windows x64 build (mingw-w64, cmake/mingw-w64-x86_64.cmake): the
# component's sources against the system's headers and import libraries
# (platform/windows.h takes its Windows branch), linked statically so that
# the DLL and the host program import only system DLLs. The layer's
# implementation and the simulated machine are Linux-only and stay out.
set(VELA_EXPAT_PREFIX "" CACHE PATH "expat built for the target (UTF-16 characters, static)")
set(EXPATW_LIBRARY ${VELA_EXPAT_PREFIX}/lib/libexpatw.a)
set(EXPAT_INCLUDE_DIR ${VELA_EXPAT_PREFIX}/include)
if(NOT EXISTS ${EXPATW_LIBRARY} OR NOT EXISTS ${EXPAT_INCLUDE_DIR}/expat.h)
  message(FATAL_ERROR "VELA_EXPAT_PREFIX must name expat built for the target (scripts/build-windows.sh builds it)")
endif()
# zlib's static library, not its DLL's import library.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

add_compile_options(-Wall -Wextra -Werror -Wno-unused-parameter)
add_compile_definitions(XML_UNICODE XML_STATIC NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00
)

set(vela_windows_srcs)
foreach(dir Source os_common os_dep_windows storage_library)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  list(FILTER found EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${dir}/tools/")
  list(APPEND vela_windows_srcs ${found})
endforeach()

# The component: the loader calls its DllMain; the .def file names the
# exports, and nothing else is exported.
add_library(vela_component SHARED ${vela_windows_srcs} ${CMAKE_SOURCE_DIR}/component/property_keys_windows.cpp
            ${CMAKE_SOURCE_DIR}/component/vela_component.def)
set_target_properties(vela_component PROPERTIES PREFIX "" OUTPUT_NAME vela_component)
target_include_directories(vela_component PRIVATE ${CMAKE_SOURCE_DIR} ${EXPAT_INCLUDE_DIR})
target_precompile_headers(vela_component PRIVATE <map> <memory> <string> <vector>
                          "${CMAKE_SOURCE_DIR}/platform/windows.h")
target_link_options(vela_component PRIVATE -static -static-libgcc -static-libstdc++)
target_link_libraries(vela_component PRIVATE ${EXPATW_LIBRARY} ZLIB::ZLIB setupapi cfgmgr32 ole32 oleaut32
                      wbemuuid uuid ws2_32 newdev shell32 version advapi32)

# The host program: loads the DLL and drives its exports.
add_executable(vela_host ${CMAKE_SOURCE_DIR}/host/main_windows.cpp ${CMAKE_SOURCE_DIR}/host/host_report.cpp)
target_include_directories(vela_host PRIVATE ${CMAKE_SOURCE_DIR})
target_link_options(vela_host PRIVATE -static -static-libgcc -static-libstdc++)
target_link_libraries(vela_host PRIVATE setupapi uuid)
add_dependencies(vela_host vela_component)
