# kwel_add_library(TARGET EXPORT_NAME NAME SOURCES src... [PUBLIC libs...] [PRIVATE libs...])
# One client library of this project: TARGET is also its file name, kwel::NAME its name inside
# this build and for find_package users, its include/ folder is public, and kwel_warnings and
# kwel_sanitizers apply to its own sources only: linked for the build alone, they are no part
# of what the package hands on.
function(kwel_add_library target)
  cmake_parse_arguments(PARSE_ARGV 1 L "" "EXPORT_NAME" "SOURCES;PUBLIC;PRIVATE")
  add_library(${target} ${L_SOURCES})
  add_library(kwel::${L_EXPORT_NAME} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${L_EXPORT_NAME} OUTPUT_NAME ${target})
  target_include_directories(${target}
    PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>)
  target_link_libraries(${target} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE}
    $<BUILD_INTERFACE:kwel_warnings> $<BUILD_INTERFACE:kwel_sanitizers>)
endfunction()
