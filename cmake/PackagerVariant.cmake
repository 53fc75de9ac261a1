# An installer executable is the shared core plus one "variant": the payload
# tree, the configuration document and the download host compiled in. The
# payload bytes enter through an assembler file with .incbin, so a 17 MB
# package costs an assemble and a link, never a compile, and changing only the
# package re-assembles one object and relinks.
#
# The payload lies in a section of its own, .packager_payload, which the
# installer's link places last in the file, behind all code and data; the
# build also records a digest of the payload and, once the executable is
# linked and stripped, seals the file's size into it. An installer can so
# tell a copy cut short or damaged from a whole one before it acts.
#
# packager_add_variant(<name>
#   PAYLOAD_DIR <dir holding dist/ and etc/>
#   CONFIG <yaml file>
#   DOWNLOAD_HOST <host>
#   STAMP_BUILD_TIME <ON|OFF>
#   [CHECK_PAYLOAD <ON|OFF>]          refuse a payload or configuration the
#                                     installer cannot install with (default
#                                     PACKAGER_CHECK_PAYLOAD)
#   [<SETTING> <value> ...]           a run setting of
#                                     cmake/BuildSettings.cmake for this
#                                     installer alone (default
#                                     PACKAGER_<SETTING>)
#   [EXTRA <relpath>=<abspath> ...]   files laid into the tree from elsewhere
#   [DEPENDS <targets>...])           targets that produce EXTRA files
# creates the object library <name> and, with the check on, the target
# <name>_payload_check, which fails naming every fault.
#
# packager_add_executable(<exe> <variant arguments...>) creates the variant
# <exe>_variant and the executable <exe> from it: static, stripped (its debug
# information in <exe>.debug beside it) and sealed.

set(PACKAGER_STAMP_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/StampVersion.cmake)
set(PACKAGER_LAYOUT_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/installer-layout.ld)
# The early start runs before the C library is set up and from the file's
# first pages only: nothing in it may reach a library call, a constant pool,
# a jump table or the stack protector's thread data.
if(NOT PACKAGER_SANITIZER)
  add_library(packager_early_start OBJECT ${PROJECT_SOURCE_DIR}/src/startup/early/early_entry.S
              ${PROJECT_SOURCE_DIR}/src/startup/early/early_start.cc)
  set_target_properties(packager_early_start PROPERTIES UNITY_BUILD OFF)
  target_compile_options(packager_early_start PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:-ffreestanding;-fno-stack-protector;-fno-exceptions;-fno-jump-tables>"
    "$<$<COMPILE_LANG_AND_ID:CXX,Clang>:-fno-vectorize;-fno-slp-vectorize>"
    "$<$<COMPILE_LANG_AND_ID:CXX,GNU>:-fno-tree-vectorize;-fno-tree-loop-distribute-patterns>")
endif()
# GNU objcopy strips an installer built by either compiler; llvm-objcopy
# refuses a static executable's .rela.plt.
if(CMAKE_OBJCOPY MATCHES "llvm-objcopy")
  find_program(PACKAGER_OBJCOPY NAMES objcopy REQUIRED)
else()
  set(PACKAGER_OBJCOPY ${CMAKE_OBJCOPY})
endif()
# Also spelled in tools/installer_seal.cc, which fills the slot.
set(PACKAGER_SEAL_MARKER "PACKAGER_SEALED_FILESIZE")

function(_packager_c_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

function(packager_add_variant name)
  cmake_parse_arguments(V "" "PAYLOAD_DIR;CONFIG;DOWNLOAD_HOST;STAMP_BUILD_TIME;CHECK_PAYLOAD;${PACKAGER_BUILD_SETTINGS}"
                        "EXTRA;DEPENDS" ${ARGN})
  if(NOT DEFINED V_CHECK_PAYLOAD)
    set(V_CHECK_PAYLOAD ${PACKAGER_CHECK_PAYLOAD})
  endif()
  packager_variant_settings(settings_cc ${name})
  get_filename_component(V_PAYLOAD_DIR "${V_PAYLOAD_DIR}" ABSOLUTE)
  get_filename_component(V_CONFIG "${V_CONFIG}" ABSOLUTE)
  set(out ${CMAKE_BINARY_DIR}/variants/${name})
  file(MAKE_DIRECTORY ${out})

  # Every file and directory under dist/ and etc/, dot-files included.
  set(files)
  set(dirs)
  foreach(top dist etc)
    if(IS_DIRECTORY ${V_PAYLOAD_DIR}/${top})
      list(APPEND dirs ${top})
      file(GLOB_RECURSE found LIST_DIRECTORIES true CONFIGURE_DEPENDS
           RELATIVE ${V_PAYLOAD_DIR} ${V_PAYLOAD_DIR}/${top}/*)
      foreach(rel IN LISTS found)
        # The glob lists a link to a folder but does not look inside it: the
        # installer would carry an empty folder. A link to a file is carried
        # as the file it points to.
        if(IS_SYMLINK ${V_PAYLOAD_DIR}/${rel})
          if(IS_DIRECTORY ${V_PAYLOAD_DIR}/${rel})
            message(FATAL_ERROR "${name}: ${V_PAYLOAD_DIR}/${rel} is a symbolic link to a folder, which the "
                                "installer does not carry; put the folder itself in the payload (cp -rL)")
          elseif(NOT EXISTS ${V_PAYLOAD_DIR}/${rel})
            message(FATAL_ERROR "${name}: ${V_PAYLOAD_DIR}/${rel} is a symbolic link to nothing")
          endif()
        endif()
        if(IS_DIRECTORY ${V_PAYLOAD_DIR}/${rel})
          list(APPEND dirs ${rel})
        else()
          list(APPEND files ${rel})
          set(source_of_${rel} ${V_PAYLOAD_DIR}/${rel})
        endif()
      endforeach()
    endif()
  endforeach()
  foreach(pair IN LISTS V_EXTRA)
    string(FIND "${pair}" "=" eq)
    string(SUBSTRING "${pair}" 0 ${eq} rel)
    math(EXPR after "${eq} + 1")
    string(SUBSTRING "${pair}" ${after} -1 abs)
    list(APPEND files ${rel})
    set(source_of_${rel} ${abs})
    get_filename_component(parent ${rel} DIRECTORY)
    while(parent)
      list(APPEND dirs ${parent})
      get_filename_component(parent ${parent} DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES files)
  list(REMOVE_DUPLICATES dirs)
  # The faults name the files as the payload holds them.
  foreach(rel IN LISTS files)
    set(shown_${rel} ${source_of_${rel}})
  endforeach()

  # The build line of etc/version records when the installer was built.
  if(V_STAMP_BUILD_TIME AND "etc/version" IN_LIST files)
    set(stamped ${out}/stamped-version)
    add_custom_command(OUTPUT ${stamped}
      COMMAND ${CMAKE_COMMAND} -DIN=${source_of_etc/version} -DOUT=${stamped} -P ${PACKAGER_STAMP_SCRIPT}
      DEPENDS ${source_of_etc/version} ${V_CONFIG} packager_core ${PACKAGER_MAIN_SOURCE}
      COMMENT "Stamping the build time into ${name}'s etc/version"
      VERBATIM)
    set(source_of_etc/version ${stamped})
  endif()

  string(MAKE_C_IDENTIFIER "${name}" tag)
  set(asm "/* Generated: the payload and configuration of ${name}. */\n")
  string(APPEND asm "  .section .packager_payload,\"a\",@progbits\n")
  set(externs "")
  set(rows "")
  set(deps ${V_CONFIG})
  set(digest_args)
  set(index 0)
  set(all ${files} ${dirs})
  list(SORT all)
  foreach(rel IN LISTS all)
    _packager_c_string(path_literal "${rel}")
    if(rel IN_LIST dirs)
      string(APPEND rows "    {${path_literal}, true, nullptr, nullptr},\n")
    else()
      set(sym pkv_${tag}_${index})
      set(abs ${source_of_${rel}})
      list(APPEND deps ${abs})
      list(APPEND digest_args ${rel} ${abs})
      _packager_c_string(abs_literal "${abs}")
      string(APPEND asm "  .balign 64\n  .globl ${sym}_begin\n  .hidden ${sym}_begin\n${sym}_begin:\n"
                        "  .incbin ${abs_literal}\n  .globl ${sym}_end\n  .hidden ${sym}_end\n${sym}_end:\n")
      string(APPEND externs "extern const char ${sym}_begin[];\nextern const char ${sym}_end[];\n")
      string(APPEND rows "    {${path_literal}, false, ${sym}_begin, ${sym}_end},\n")
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  _packager_c_string(config_literal "${V_CONFIG}")
  # The configuration stays with the ordinary read-only data, ahead of the
  # payload, so a copy cut short still starts and speaks; the seal slot goes
  # with the early start, which reads it before anything else runs.
  string(APPEND asm "  .section .rodata.packager_config,\"a\",@progbits\n"
                    "  .balign 64\n  .globl pkv_${tag}_config_begin\n  .hidden pkv_${tag}_config_begin\n"
                    "pkv_${tag}_config_begin:\n  .incbin ${config_literal}\n"
                    "  .globl pkv_${tag}_config_end\n  .hidden pkv_${tag}_config_end\npkv_${tag}_config_end:\n"
                    "  .section .packager_early.seal,\"a\",@progbits\n"
                    "  .balign 8\n  .globl pkv_${tag}_seal\n  .hidden pkv_${tag}_seal\npkv_${tag}_seal:\n"
                    "  .ascii \"${PACKAGER_SEAL_MARKER}\"\n"
                    "  .globl packager_seal_slot\n  .hidden packager_seal_slot\npackager_seal_slot:\n  .quad 0\n"
                    "  .section .note.GNU-stack,\"\",@progbits\n")
  _packager_c_string(host_literal "${V_DOWNLOAD_HOST}")
  string(LENGTH "${PACKAGER_SEAL_MARKER}" seal_length)
  string(CONCAT cc "// Generated: the payload index and build settings of ${name}.\n"
         "#include <cstddef>\n#include <cstdint>\n#include <string_view>\n\n"
         "#include \"config/build_settings.h\"\n#include \"payload/embedded_payload.h\"\n\n"
         "extern \"C\" {\n${externs}extern const char pkv_${tag}_config_begin[];\n"
         "extern const char pkv_${tag}_config_end[];\nextern const char pkv_${tag}_seal[];\n}\n\n"
         "namespace packager::embedded {\n"
         "const Row kPayloadRows[] = {\n${rows}    {nullptr, false, nullptr, nullptr},\n};\n"
         "const size_t kPayloadRowCount = sizeof(kPayloadRows) / sizeof(kPayloadRows[0]) - 1;\n"
         "}  // namespace packager::embedded\n\n"
         "namespace packager::build_settings {\n"
         "std::string_view CarriedConfigDocument() {\n"
         "  return {pkv_${tag}_config_begin,\n"
         "          static_cast<size_t>(pkv_${tag}_config_end - pkv_${tag}_config_begin)};\n}\n"
         "std::string_view DownloadHost() { return ${host_literal}; }\n"
         "uint64_t RecordedFileSize() {\n"
         "  const unsigned char* slot = reinterpret_cast<const unsigned char*>(pkv_${tag}_seal) + ${seal_length};\n"
         "  uint64_t size = 0;\n"
         "  for (int i = 7; i >= 0; --i) size = size << 8 | slot[i];\n"
         "  return size;\n}\n"
         "${settings_cc}"
         "}  // namespace packager::build_settings\n")
  # Rewritten only when the text changes, so a reconfigure rebuilds nothing.
  file(WRITE ${out}/embed.S.new "${asm}")
  file(COPY_FILE ${out}/embed.S.new ${out}/embed.S ONLY_IF_DIFFERENT)
  file(WRITE ${out}/index.cc.new "${cc}")
  file(COPY_FILE ${out}/index.cc.new ${out}/index.cc ONLY_IF_DIFFERENT)

  # The payload's digest, taken from the very files the assembler embeds.
  add_custom_command(OUTPUT ${out}/digest.cc
    COMMAND $<TARGET_FILE:installer_seal> digest ${out}/digest.cc ${digest_args}
    DEPENDS $<TARGET_FILE:installer_seal> ${deps}
    COMMENT "Recording the payload digest of ${name}"
    VERBATIM)

  # Before the installer is linked: can it install? The very files the
  # assembler embeds, the stamped build line included, read with the
  # installer's readers.
  if(V_CHECK_PAYLOAD)
    set(check_args)
    foreach(rel IN LISTS all)
      if(rel IN_LIST dirs)
        list(APPEND check_args --dir ${rel})
      else()
        list(APPEND check_args --file ${rel} ${source_of_${rel}} ${shown_${rel}})
      endif()
    endforeach()
    add_custom_command(OUTPUT ${out}/payload-checked
      COMMAND $<TARGET_FILE:payload_check> ${name} ${V_CONFIG} ${V_PAYLOAD_DIR} ${CMAKE_SYSTEM_PROCESSOR} ${check_args}
      COMMAND ${CMAKE_COMMAND} -E touch ${out}/payload-checked
      DEPENDS $<TARGET_FILE:payload_check> ${deps}
      COMMENT "Checking that ${name}'s payload and configuration can install"
      VERBATIM)
    add_custom_target(${name}_payload_check ALL DEPENDS ${out}/payload-checked)
    if(stamped)
      add_dependencies(${name}_payload_check ${name}_stamp)
    endif()
    if(V_DEPENDS)
      add_dependencies(${name}_payload_check ${V_DEPENDS})
    endif()
  endif()

  set_source_files_properties(${out}/embed.S PROPERTIES OBJECT_DEPENDS "${deps}")
  add_library(${name} OBJECT ${out}/embed.S ${out}/index.cc ${out}/digest.cc)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  if(stamped)
    add_custom_target(${name}_stamp DEPENDS ${stamped})
    add_dependencies(${name} ${name}_stamp)
  endif()
  if(V_DEPENDS)
    add_dependencies(${name} ${V_DEPENDS})
  endif()
endfunction()

function(packager_add_executable exe)
  packager_add_variant(${exe}_variant ${ARGN})
  # main is the same in every installer: compiled once, linked into each
  # (the native build's twelve installers compiled it twelve times, 3 to
  # 4.5 s each).
  if(NOT TARGET packager_main)
    add_library(packager_main OBJECT ${PACKAGER_MAIN_SOURCE})
    target_link_libraries(packager_main PRIVATE packager_core)
  endif()
  add_executable(${exe} $<TARGET_OBJECTS:packager_main>)
  target_link_libraries(${exe} PRIVATE packager_core ${exe}_variant)
  if(TARGET ${exe}_variant_payload_check)
    add_dependencies(${exe} ${exe}_variant_payload_check)
  endif()
  # Every installer lands beside build/packager.
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  if(PACKAGER_SANITIZER)
    return()  # the sanitizers' runtimes cannot be linked statically
  endif()
  # The hosts are not the build machine: link everything in, start at the
  # early start, and lay the payload last.
  target_link_libraries(${exe} PRIVATE packager_early_start)
  target_link_options(${exe} PRIVATE -static -Wl,--gc-sections -Wl,-e,packager_early_start
                      -Wl,-T,${PACKAGER_LAYOUT_SCRIPT})
  set_property(TARGET ${exe} APPEND PROPERTY LINK_DEPENDS ${PACKAGER_LAYOUT_SCRIPT})
  # Hosts get the stripped file; the debug information goes beside it, where
  # gdb finds it through the debug link. The seal comes last: it records
  # the final size.
  add_custom_command(TARGET ${exe} POST_BUILD
    COMMAND ${PACKAGER_OBJCOPY} --only-keep-debug ${exe} ${exe}.debug
    COMMAND ${PACKAGER_OBJCOPY} --strip-all --remove-section=.comment --add-gnu-debuglink=${exe}.debug ${exe}
    COMMAND $<TARGET_FILE:installer_seal> seal ${exe}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    VERBATIM)
endfunction()
