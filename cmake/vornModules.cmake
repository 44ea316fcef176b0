# vorn_add_modules(TARGET name BLTIN file SCRIPTS script... [OPTIONS option...]
#                  [OUTPUT_DIR dir])
#
# Compiles each script to a module with `vornkit build`, one build step per script, so
# that the generator runs them in parallel and rebuilds a module only when its script,
# the bltin.def or the compiler changed. The modules are named after their scripts
# (intro.src gives intro.bin) and go to OUTPUT_DIR (default: a folder named after the
# target in the current build folder); relative script and bltin.def paths are taken from
# the current source folder. OPTIONS are passed to `vornkit build` as they are, e.g.
# `--full -g -e`; with -d or -t the listings (.lsd, .lst) are written beside the modules.
# The custom target `name` is built by default; its property VORN_MODULES lists the
# modules' paths, for install() or for copying them where the game finds them.
function(vorn_add_modules)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;BLTIN;OUTPUT_DIR" "SCRIPTS;OPTIONS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vorn_add_modules: unexpected arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required TARGET BLTIN SCRIPTS)
    if(NOT arg_${required})
      message(FATAL_ERROR "vorn_add_modules: ${required} is required")
    endif()
  endforeach()
  if(NOT arg_OUTPUT_DIR)
    set(arg_OUTPUT_DIR "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}")
  endif()
  get_filename_component(outdir "${arg_OUTPUT_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(bltin "${arg_BLTIN}" ABSOLUTE)
  file(MAKE_DIRECTORY "${outdir}")
  set(listings)
  if("-d" IN_LIST arg_OPTIONS)
    list(APPEND listings .lsd)
  endif()
  if("-t" IN_LIST arg_OPTIONS)
    list(APPEND listings .lst)
  endif()

  set(modules)
  set(outputs)
  foreach(script IN LISTS arg_SCRIPTS)
    get_filename_component(source "${script}" ABSOLUTE)
    get_filename_component(name "${script}" NAME_WLE)
    set(module "${outdir}/${name}.bin")
    if(module IN_LIST modules)
      message(FATAL_ERROR "vorn_add_modules: two scripts named ${name} would both write ${module}")
    endif()
    set(written "${module}")
    foreach(extension IN LISTS listings)
      list(APPEND written "${outdir}/${name}${extension}")
    endforeach()
    add_custom_command(OUTPUT ${written}
      COMMAND vorn::vornkit build ${arg_OPTIONS} --bltin "${bltin}" -o "${module}" "${source}"
      DEPENDS "${source}" "${bltin}" vorn::vornkit
      COMMENT "Compiling vorn script ${script}"
      VERBATIM)
    list(APPEND modules "${module}")
    list(APPEND outputs ${written})
  endforeach()
  add_custom_target(${arg_TARGET} ALL DEPENDS ${outputs})
  set_target_properties(${arg_TARGET} PROPERTIES VORN_MODULES "${modules}")
endfunction()
