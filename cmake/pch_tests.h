// The unit tests' precompiled header: the programs' one and GoogleTest.
#pragma once

#include "pch.h"

#include <gtest/gtest.h>
