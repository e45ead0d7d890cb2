# qv_add_test(NAME SOURCES a.cpp b.cpp LIBS qv_util [LABELS gui] [ENV "A=1;B=2"] [TIMEOUT s])
# Builds one Qt Test executable and registers it with CTest. Every test runs
# with the offscreen platform and a private settings/config directory so that
# it never touches the machine-wide settings of the host, nor sends server
# discovery onto its networks.
function(qv_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  # Fixtures shared by several test folders (tests/support/).
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen"
          "QV_CONFIG_DIR=${CMAKE_BINARY_DIR}/test-config/${name}"
          "QV_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
          "QV_BINARY_DIR=${CMAKE_BINARY_DIR}"
          "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"
          "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
          # Server discovery must be given its targets: a test never
          # broadcasts onto the machine's real networks.
          "QV_NO_DEFAULT_DISCOVERY=1"
          ${T_ENV})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# qv_add_bench(NAME SOURCES ... LIBS ...): a benchmark program that prints its figures.
function(qv_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS})
endfunction()
