#include "model/model.h"

#include <gtest/gtest.h>

#include <type_traits>

// The umbrella header compiles on its own, and every state kind is seen through PublicState.
TEST(ModelHeaders, StateClassesShareThePublicInterface) {
    EXPECT_TRUE((std::is_base_of_v<PublicState, SymbolicState>));
    EXPECT_TRUE((std::is_base_of_v<PublicState, ConcreteState>));
    EXPECT_TRUE((std::is_base_of_v<PublicState, StepBackRecorder>));
    EXPECT_TRUE((std::is_base_of_v<Expression, MitlUntil>));
}
