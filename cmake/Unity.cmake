# Most of a source file's compile time goes to the same toolkit, boost and gtest headers and to the
# template code they instantiate, again in every file. A target built in groups compiles each group
# of its sources as one translation unit, which pays that once per group.
#
# CMake's own unity build names every source by its absolute path inside the generated file, so an
# object compiled in one clone would never be a compile-cache hit in a clone in another folder
# (Ccache.cmake). The groups here include each source relative to a folder on the include path
# instead: the generated files are the same in every clone, and __FILE__ reads as it did.

set(TARSEK_UNITY_GROUP_SIZE 8 CACHE STRING "Most sources compiled as one translation unit")

# tarsek_unity_build(<target> <root>): the target's .cpp sources under <root> (put on its include
# path) compiled in groups of up to TARSEK_UNITY_GROUP_SIZE, in the order they were listed. A source
# with the property TARSEK_UNITY_ALONE set compiles on its own.
# What keeps a grouped source from compiling on its own is a property of the folder's source, not
# of the target: a source that another target of the same folder compiles on its own (a test
# application sharing a helper) is lost to that target, so such targets are grouped together or not
# at all.
function(tarsek_unity_build target root)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  set(groupDir "${CMAKE_CURRENT_BINARY_DIR}/${target}_groups")
  set(content "")
  set(inGroup 0)
  set(group 0)
  set(groups "")
  foreach(source IN LISTS sources ITEMS "")
    if(NOT source STREQUAL "")
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${folder}")
      file(RELATIVE_PATH relative "${root}" "${path}")
      get_source_file_property(alone "${path}" TARSEK_UNITY_ALONE)
      if(NOT path MATCHES "\\.cpp$" OR relative MATCHES "^\\.\\./" OR alone)
        continue()
      endif()
      string(APPEND content "#include \"${relative}\"\n")
      set_source_files_properties("${path}" PROPERTIES HEADER_FILE_ONLY ON)
      math(EXPR inGroup "${inGroup} + 1")
    endif()
    if(inGroup GREATER 0 AND (source STREQUAL "" OR inGroup EQUAL TARSEK_UNITY_GROUP_SIZE))
      set(file "${groupDir}/group_${group}.cpp")
      # Written only when it changes, so that a new configuration rebuilds nothing it need not.
      file(CONFIGURE OUTPUT "${file}" CONTENT "${content}" @ONLY)
      list(APPEND groups "${file}")
      math(EXPR group "${group} + 1")
      set(content "")
      set(inGroup 0)
    endif()
  endforeach()
  # GCC takes a grouped source for a header and warns, as it would of a header, of each class of the
  # source's that derives from one in its anonymous namespace (a test of a fixture kept there): a
  # group includes each source once, so no such class is ever defined twice.
  set_source_files_properties(${groups} PROPERTIES COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>")
  target_sources(${target} PRIVATE ${groups})
  target_include_directories(${target} PRIVATE "${root}")
endfunction()
