# Writes a C++ source that carries the build machine's zone database (Debian's tzdata) inside the
# program, so zones resolve on a tablet that has no zone database of its own: every name, each
# distinct TZif file once, compressed (scripts/pack-zoneinfo).
# Usage: almara_embed_zoneinfo(<zoneinfo dir> <output .cc>)
function(almara_embed_zoneinfo dir out)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(script ${CMAKE_SOURCE_DIR}/scripts/pack-zoneinfo)
  # tzdata.zi changes with every tzdata release; without it, the folder's own time stamp.
  if(EXISTS ${dir}/tzdata.zi)
    set(stamp ${dir}/tzdata.zi)
  else()
    set(stamp ${dir})
  endif()
  add_custom_command(OUTPUT ${out} ${out}.z
    COMMAND ${Python3_EXECUTABLE} ${script} ${dir} ${out} ${out}.z
    DEPENDS ${script} ${stamp}
    COMMENT "Packing the zone database of ${dir}" VERBATIM)
endfunction()
