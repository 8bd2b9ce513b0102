# jtconv: the kanji code functions, the byte conversion and the options as
# units, and the program end to end.

add_executable(convert_tests
  unit/kanji_code_test.cpp
  unit/convert_buffer_test.cpp
  unit/convert_options_test.cpp
  unit/convert_stream_test.cpp)
target_link_libraries(convert_tests PRIVATE convert_core GTest::gtest_main)
gtest_discover_tests(convert_tests DISCOVERY_TIMEOUT 60)
