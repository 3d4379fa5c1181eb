# Compiled resources: resource scripts (.rc) compiled by windres, with cpp as its preprocessor.
#
#   orvalis_compile_rc(OUTPUT <file.res> RC <file.rc> [DEPENDS <files...>] [INCLUDE_DIRS <dirs...>])
#       compiles a script into a .res file.
#   orvalis_embed_resources(TARGET <target> RC <file.rc> [DEPENDS ...] [INCLUDE_DIRS ...])
#       compiles a script and links the .res into <target> as the program's own resources
#       (what FindResourceW(NULL, ...) and LoadStringW search). One per executable.
#   orvalis_add_resource_module(NAME <target> RC <file.rc> OUTPUT <file.dll> [DEPENDS ...] [INCLUDE_DIRS ...])
#       builds a resource-only PE module (windres, then the PE linker) as a custom target.
#
# File names inside a script are found relative to the script's folder and the INCLUDE_DIRS.
# Every step makes the folder of its output first: no generator creates it for a custom command.
# DEPENDS lists the files the script pulls in (pictures, documents) so that a change rebuilds it.

find_program(ORVALIS_WINDRES NAMES i686-w64-mingw32-windres windres)
find_program(ORVALIS_PE_LD NAMES i686-w64-mingw32-ld)
find_program(ORVALIS_RC_CPP NAMES cpp)

function(_orvalis_windres out format rc)
  cmake_parse_arguments(A "" "" "DEPENDS;INCLUDE_DIRS" ${ARGN})
  if(NOT ORVALIS_WINDRES OR NOT ORVALIS_RC_CPP)
    message(FATAL_ERROR "windres and cpp are needed to compile ${rc} (packages binutils-mingw-w64-i686, cpp)")
  endif()
  get_filename_component(rc_abs ${rc} ABSOLUTE)
  get_filename_component(rc_dir ${rc_abs} DIRECTORY)
  set(incs --include-dir=${rc_dir})
  foreach(d ${A_INCLUDE_DIRS})
    list(APPEND incs --include-dir=${d})
  endforeach()
  get_filename_component(out_dir ${out} DIRECTORY)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${ORVALIS_WINDRES} --preprocessor=${ORVALIS_RC_CPP} --preprocessor-arg=-xc
            --preprocessor-arg=-DRC_INVOKED ${incs} -O ${format} -i ${rc_abs} -o ${out}
    WORKING_DIRECTORY ${rc_dir}
    DEPENDS ${rc_abs} ${A_DEPENDS}
    COMMENT "Compiling resources ${rc}"
    VERBATIM)
endfunction()

function(orvalis_compile_rc)
  cmake_parse_arguments(A "" "OUTPUT;RC" "DEPENDS;INCLUDE_DIRS" ${ARGN})
  _orvalis_windres(${A_OUTPUT} res ${A_RC} DEPENDS ${A_DEPENDS} INCLUDE_DIRS ${A_INCLUDE_DIRS})
endfunction()

function(orvalis_embed_resources)
  cmake_parse_arguments(A "" "TARGET;RC" "DEPENDS;INCLUDE_DIRS" ${ARGN})
  get_filename_component(name ${A_RC} NAME_WE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${A_TARGET}_res)
  set(res ${dir}/${name}.res)
  set(src ${dir}/${name}_res.cpp)
  _orvalis_windres(${res} res ${A_RC} DEPENDS ${A_DEPENDS} INCLUDE_DIRS ${A_INCLUDE_DIRS})
  # The .res bytes go into read-only data between two symbols that the resource layer reads.
  file(WRITE ${src}.in
"// Generated: the program's compiled resources.
__asm__(\".section .rodata\\n\"
        \".balign 16\\n\"
        \".globl orvalis_program_res_begin\\n\"
        \".type orvalis_program_res_begin, @object\\n\"
        \"orvalis_program_res_begin:\\n\"
        \".incbin \\\"@ORVALIS_RES_FILE@\\\"\\n\"
        \".globl orvalis_program_res_end\\n\"
        \".type orvalis_program_res_end, @object\\n\"
        \"orvalis_program_res_end:\\n\"
        \".byte 0\\n\"
        \".previous\\n\");
")
  set(ORVALIS_RES_FILE ${res})
  configure_file(${src}.in ${src} @ONLY)
  set_source_files_properties(${src} PROPERTIES OBJECT_DEPENDS ${res})
  target_sources(${A_TARGET} PRIVATE ${src})
endfunction()

function(orvalis_add_resource_module)
  cmake_parse_arguments(A "" "NAME;RC;OUTPUT" "DEPENDS;INCLUDE_DIRS" ${ARGN})
  if(NOT ORVALIS_PE_LD)
    message(FATAL_ERROR "i686-w64-mingw32-ld is needed to link ${A_OUTPUT} (package binutils-mingw-w64-i686)")
  endif()
  get_filename_component(name ${A_RC} NAME_WE)
  set(obj ${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}_res/${name}.o)
  _orvalis_windres(${obj} coff ${A_RC} DEPENDS ${A_DEPENDS} INCLUDE_DIRS ${A_INCLUDE_DIRS})
  get_filename_component(out_dir ${A_OUTPUT} DIRECTORY)
  add_custom_command(
    OUTPUT ${A_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${ORVALIS_PE_LD} --dll --entry=0 -s -o ${A_OUTPUT} ${obj}
    DEPENDS ${obj}
    COMMENT "Linking resource module ${A_OUTPUT}"
    VERBATIM)
  add_custom_target(${A_NAME} ALL DEPENDS ${A_OUTPUT})
endfunction()
