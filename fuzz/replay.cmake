# Replays every file of fuzz/corpus/<target>/ and fuzz/regressions/<target>/ through the fuzz
# entry points, without libFuzzer, as one ctest per target. Included from the test build.
# Also defines fuzz_make_corpus, which writes the seed corpus with our own writers (run by
# hand: fuzz_make_corpus <fuzz folder>).
set(tv_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
add_executable(fuzz_replay ${tv_fuzz_dir}/replay.cpp ${tv_fuzz_dir}/fuzz_support.cpp
               ${tv_fuzz_dir}/fixture.cpp
               ${tv_fuzz_dir}/fuzz_kdf_read.cpp ${tv_fuzz_dir}/fuzz_csv_read.cpp
               ${tv_fuzz_dir}/fuzz_foreign_read.cpp
               ${tv_fuzz_dir}/fuzz_script_line.cpp ${tv_fuzz_dir}/fuzz_compile.cpp
               ${tv_fuzz_dir}/fuzz_kmf_load.cpp ${tv_fuzz_dir}/fuzz_order_read.cpp
               ${tv_fuzz_dir}/fuzz_view_read.cpp ${tv_fuzz_dir}/fuzz_diy_read.cpp
               ${tv_fuzz_dir}/fuzz_game_read.cpp ${tv_fuzz_dir}/fuzz_solve.cpp)
target_compile_options(fuzz_replay PRIVATE ${TV_WARNINGS})
target_link_libraries(fuzz_replay PRIVATE tv_script)
target_compile_features(fuzz_replay PRIVATE cxx_std_20)

add_executable(fuzz_make_corpus ${tv_fuzz_dir}/make_corpus.cpp ${tv_fuzz_dir}/fuzz_support.cpp
               ${tv_fuzz_dir}/fuzz_game_read.cpp)
target_compile_options(fuzz_make_corpus PRIVATE ${TV_WARNINGS})
target_link_libraries(fuzz_make_corpus PRIVATE tv_script)
target_compile_features(fuzz_make_corpus PRIVATE cxx_std_20)

foreach(target fuzz_kdf_read fuzz_csv_read fuzz_foreign_read fuzz_script_line fuzz_compile
               fuzz_kmf_load fuzz_order_read fuzz_view_read fuzz_diy_read fuzz_game_read
               fuzz_solve)
  add_test(NAME fuzz_replay.${target} COMMAND fuzz_replay ${tv_fuzz_dir} ${target})
endforeach()
