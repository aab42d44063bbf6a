#pragma once

// Every action, for screens that use several.
#include "engine/base/Action.h"
#include "engine/base/ActionManager.h"
#include "engine/base/Animate.h"
#include "engine/base/CompositeActions.h"
#include "engine/base/InstantActions.h"
#include "engine/base/IntervalActions.h"
