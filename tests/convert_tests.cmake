# jtconv: the byte conversion, the streams and the options as units, and
# the program end to end.

add_executable(convert_tests
  unit/convert_buffer_test.cpp
  unit/convert_options_test.cpp
  unit/convert_stream_test.cpp
  unit/convert_reference_test.cpp
  unit/guess_test.cpp)
target_link_libraries(convert_tests PRIVATE convert_core GTest::gtest_main)
gtest_discover_tests(convert_tests DISCOVERY_TIMEOUT 60)
foreach(group options names conversion fills files in_place faults)
  add_test(NAME e2e.jtconv.${group}
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/jtconv_test.py
                   $<TARGET_FILE:jtconv> ${group})
endforeach()
foreach(group marks judgement oracle jis every_mark)
  add_test(NAME e2e.jtconv_codes.${group}
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/jtconv_codes_test.py
                   $<TARGET_FILE:jtconv> ${group})
endforeach()
# The judgement and -g; the real texts come from the shared archive beside
# the project, and their group is skipped where it is missing.
set(RP_REAL_TEXTS "${PROJECT_SOURCE_DIR}/../shared/data/aozora-texts.tar.xz" CACHE FILEPATH
    "The archive of real Shift-JIS texts for the tests and benchmarks")
foreach(group late mends real guess)
  add_test(NAME e2e.jtconv_judge.${group}
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/jtconv_judge_test.py
                   $<TARGET_FILE:jtconv> ${group})
  set_tests_properties(e2e.jtconv_judge.${group} PROPERTIES
                       ENVIRONMENT "REAL_TEXTS=${RP_REAL_TEXTS}" SKIP_RETURN_CODE 77)
endforeach()
