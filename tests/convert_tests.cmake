# jtconv: the kanji code functions, the byte conversion and the options as
# units, and the program end to end.

add_executable(convert_tests
  unit/kanji_code_test.cpp
  unit/convert_buffer_test.cpp
  unit/convert_options_test.cpp
  unit/convert_stream_test.cpp
  unit/convert_reference_test.cpp)
target_link_libraries(convert_tests PRIVATE convert_core GTest::gtest_main)
gtest_discover_tests(convert_tests DISCOVERY_TIMEOUT 60)
foreach(group options conversion fills files in_place faults)
  add_test(NAME e2e.jtconv.${group}
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/jtconv_test.py
                   $<TARGET_FILE:jtconv> ${group})
endforeach()
foreach(group marks judgement oracle jis)
  add_test(NAME e2e.jtconv_codes.${group}
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/jtconv_codes_test.py
                   $<TARGET_FILE:jtconv> ${group})
endforeach()
