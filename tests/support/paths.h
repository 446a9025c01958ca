#pragma once
// Where a program's own data and the programs it runs are in this build
// (engine_paths in cmake/Engine.cmake): the macros (TEST_SOURCE_DIR,
// GAME_PATH, ...) name these arrays, defined in a source the build writes.
extern "C" {
extern const char engine_path_TEST_SOURCE_DIR[];
extern const char engine_path_SAMPLE_SET_DIR[];
extern const char engine_path_PACKMAKER_PATH[];
extern const char engine_path_SOUND_SERVER_DIR[];
extern const char engine_path_GAME_PATH[];
extern const char engine_path_MAKESAMPLE_PATH[];
extern const char engine_path_LEAK_HELPER_PATH[];
extern const char engine_path_FIELD_PICTURES_DIR[];
extern const char engine_path_TOOLS_DIR[];
extern const char engine_path_TOOLS_SOURCE_DIR[];
}
