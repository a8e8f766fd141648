#include "checker/stateexchange.h"

std::unique_ptr<StateExchange> createStateExchange(System *, RemoteProgress, void *) {
    return nullptr;
}
