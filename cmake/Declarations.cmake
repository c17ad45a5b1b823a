# zelk_declarations(<target> <table>...) runs the declaration generator on each
# table at build time and adds the generated sources to <target>. A table
# STEM.decl gives generated/STEM.gen.h (stand-in classes, forward
# declarations), generated/STEM.members.h (the members of its class block,
# included inside the hand-written class body) and generated/STEM.gen.cpp; a
# table that says "parts N" also gives generated/STEM.gen.2.cpp to
# STEM.gen.N.cpp, read here at configure time, so a table re-runs the
# configuration when it changes.
set(ZELK_DECLGEN ${CMAKE_SOURCE_DIR}/tools/declgen.py)
function(zelk_declarations target)
  set(gen_dir ${CMAKE_BINARY_DIR}/generated)
  foreach(table ${ARGN})
    get_filename_component(abs ${table} ABSOLUTE)
    get_filename_component(stem ${table} NAME_WE)
    set(out_h ${gen_dir}/generated/${stem}.gen.h)
    set(out_m ${gen_dir}/generated/${stem}.members.h)
    set(out_cpp ${gen_dir}/generated/${stem}.gen.cpp)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${abs})
    file(STRINGS ${abs} parts_line REGEX "^parts[ \t]+[0-9]+")
    set(out_parts)
    if(parts_line)
      string(REGEX REPLACE "^parts[ \t]+([0-9]+).*" "\\1" parts "${parts_line}")
      if(parts GREATER 1)
        foreach(k RANGE 2 ${parts})
          list(APPEND out_parts ${gen_dir}/generated/${stem}.gen.${k}.cpp)
        endforeach()
      endif()
    endif()
    # A table may take a slot's inputs from another table beside it.
    file(STRINGS ${abs} borrow_lines REGEX "inputs=[A-Za-z0-9_.-]+\\.decl")
    set(borrowed)
    foreach(l ${borrow_lines})
      string(REGEX REPLACE ".*inputs=([A-Za-z0-9_.-]+\\.decl).*" "\\1" other "${l}")
      get_filename_component(dir ${abs} DIRECTORY)
      list(APPEND borrowed ${dir}/${other})
    endforeach()
    add_custom_command(
      OUTPUT ${out_h} ${out_m} ${out_cpp} ${out_parts}
      COMMAND ${Python3_EXECUTABLE} ${ZELK_DECLGEN} ${abs}
              --header ${out_h} --members ${out_m} --source ${out_cpp}
      DEPENDS ${abs} ${borrowed} ${ZELK_DECLGEN}
      COMMENT "Generating declarations from ${table}"
      VERBATIM)
    target_sources(${target} PRIVATE ${out_cpp} ${out_parts} ${out_h} ${out_m})
  endforeach()
  target_include_directories(${target} PUBLIC ${gen_dir})
endfunction()
