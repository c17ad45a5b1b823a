# zelk_direct_binding(<target>) links the shared library <target> so that its
# references to what it defines itself bind inside it when it is linked
# (-Bsymbolic), instead of each being looked up by the loader at every start.
#
# That is sound only while the library exports no data a second copy of
# which would be wrong: besides functions, typeinfo and vtables (a second
# copy of either is harmless: types compare by name, vtables are never
# written) and unique objects (template statics and static locals of inline
# functions, which the loader keeps one for the process however the linker
# bound them). Each link checks that this still holds. Compilers that do not
# make such statics unique objects get -Bsymbolic-functions instead, which
# binds functions alone.
set(ZELK_EXPORTED_DATA_CHECK ${CMAKE_CURRENT_LIST_DIR}/CheckExportedData.cmake)
function(zelk_direct_binding target)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:${target}>
            -P ${ZELK_EXPORTED_DATA_CHECK}
    VERBATIM)
endfunction()
