cmake_policy(SET CMP0009 NEW)
# Writes a C++ source that carries every TZif file of the build machine's zone database (Debian's
# tzdata) inside the program, so zones resolve on a tablet that has no zone database of its own.
# Usage: almara_embed_zoneinfo(<zoneinfo dir> <output .cc>)
function(almara_embed_zoneinfo dir out)
  file(GLOB_RECURSE files RELATIVE ${dir} LIST_DIRECTORIES false ${dir}/*)
  list(SORT files)
  set(names "")
  set(asm "")
  set(offsets "")
  set(i 0)
  foreach(f IN LISTS files)
    if(f MATCHES "^(posix|right)/" OR f MATCHES "\\.(tab|zi|list)$" OR f MATCHES " "
       OR f STREQUAL "localtime" OR f STREQUAL "leapseconds" OR f STREQUAL "posixrules")
      continue()
    endif()
    if(IS_SYMLINK ${dir}/${f})
      # Links (US/Eastern and the like) are stored under their own name with the target's bytes.
      get_filename_component(real ${dir}/${f} REALPATH)
    else()
      set(real ${dir}/${f})
    endif()
    file(READ ${real} magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "545a6966")  # "TZif"
      continue()
    endif()
    string(APPEND names "    \"${f}\",\n")
    string(APPEND asm "    \"almara_tz_${i}: .incbin \\\"${real}\\\"\\n\"\n")
    string(APPEND offsets "    \".quad almara_tz_${i} - almara_tz_blob\\n\"\n")
    math(EXPR i "${i} + 1")
  endforeach()
  set(content "// Generated at configure time from ${dir}; do not edit.
#include <cstddef>
#include <cstdint>

namespace base::zoneinfo {

extern const char* const kNames[] = {
${names}};
extern const size_t kCount = ${i};

}  // namespace base::zoneinfo

// The TZif bytes of every zone, one after another, then a table of their offsets (one more entry
// than zones: the end of the last).
asm(\".section .rodata\\n\"
    \".balign 16\\n\"
    \".globl almara_tz_blob\\n\"
    \".hidden almara_tz_blob\\n\"
    \"almara_tz_blob:\\n\"
${asm}    \"almara_tz_${i}:\\n\"
    \".balign 8\\n\"
    \".globl almara_tz_offsets\\n\"
    \".hidden almara_tz_offsets\\n\"
    \"almara_tz_offsets:\\n\"
${offsets}    \".quad almara_tz_${i} - almara_tz_blob\\n\"
    \".previous\\n\");
")
  file(CONFIGURE OUTPUT ${out} CONTENT "${content}" @ONLY)
endfunction()
