// The headers most of our C++ files parse, precompiled once for every
// library and program of ours (cmake/hx.cmake): parsing them took about half
// of a clean build. Every file then sees them, so nothing here may change
// what a file that does not include them means.
#pragma once

#include <windows.h>
// <windows.h> keeps the 16-bit pointer words "near" and "far" as empty
// macros; code that never asked for it names variables so. FAR and NEAR, the
// spellings the system headers use, stay empty.
#undef near
#undef far
#undef NEAR
#undef FAR
#define NEAR
#define FAR

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
