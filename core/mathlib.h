#pragma once
// Every math header of the engine core.
#include "core/math_vector.h"
#include "core/math_matrix.h"
#include "core/math_quaternion.h"
#include "core/math_geometry.h"
#include "core/math_util.h"
#include "core/math_view.h"
#include "core/math_vertex.h"
