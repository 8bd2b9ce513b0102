# Fault cases: the walk over a tree that changes under it, as a unit test,
# and both programs end to end on full devices, failed replacements, huge
# trees and binary files.

add_executable(walk_fault_tests ${CMAKE_CURRENT_LIST_DIR}/unit/walk_fault_test.cpp)
target_link_libraries(walk_fault_tests PRIVATE search_core GTest::gtest_main)
gtest_discover_tests(walk_fault_tests DISCOVERY_TIMEOUT 60)

# Measures a program's peak memory from a process of its own size.
add_executable(peak_memory ${CMAKE_CURRENT_LIST_DIR}/e2e/peak_memory.cpp)

foreach(group full in_place large binary)
  add_test(NAME e2e.faults.${group}
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/e2e/faults_test.py
                   $<TARGET_FILE:rpsearch> $<TARGET_FILE:jtconv> ${group})
  set_tests_properties(e2e.faults.${group} PROPERTIES
                       ENVIRONMENT "PEAK_MEMORY=$<TARGET_FILE:peak_memory>")
endforeach()
