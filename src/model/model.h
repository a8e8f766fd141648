#pragma once
// The executable model: system, processes, locations, edges, variables, expressions, states and
// extrapolation bounds.

#include "model/channel.h"
#include "model/clockexpr.h"
#include "model/concretestate.h"
#include "model/decorators.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/extrapolation.h"
#include "model/location.h"
#include "model/mitl.h"
#include "model/modelvisitor.h"
#include "model/process.h"
#include "model/state.h"
#include "model/symbolicstate.h"
#include "model/system.h"
#include "model/variable.h"
