# zelk_declarations(<target> <table>...) runs the declaration generator on each
# table at build time and adds the generated sources to <target>. A table
# STEM.decl gives generated/STEM.gen.h (stand-in classes, forward
# declarations), generated/STEM.members.h (the members of its class block,
# included inside the hand-written class body) and generated/STEM.gen.cpp.
set(ZELK_DECLGEN ${CMAKE_SOURCE_DIR}/tools/declgen.py)
function(zelk_declarations target)
  set(gen_dir ${CMAKE_BINARY_DIR}/generated)
  foreach(table ${ARGN})
    get_filename_component(abs ${table} ABSOLUTE)
    get_filename_component(stem ${table} NAME_WE)
    set(out_h ${gen_dir}/generated/${stem}.gen.h)
    set(out_m ${gen_dir}/generated/${stem}.members.h)
    set(out_cpp ${gen_dir}/generated/${stem}.gen.cpp)
    add_custom_command(
      OUTPUT ${out_h} ${out_m} ${out_cpp}
      COMMAND ${Python3_EXECUTABLE} ${ZELK_DECLGEN} ${abs}
              --header ${out_h} --members ${out_m} --source ${out_cpp}
      DEPENDS ${abs} ${ZELK_DECLGEN}
      COMMENT "Generating declarations from ${table}"
      VERBATIM)
    target_sources(${target} PRIVATE ${out_cpp} ${out_h} ${out_m})
  endforeach()
  target_include_directories(${target} PUBLIC ${gen_dir})
endfunction()
