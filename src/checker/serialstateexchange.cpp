/*
 * Distributes nothing: every request for an exchange is answered with null.
 */
#include "checker/stateexchange.h"

std::unique_ptr<StateExchange> createStateExchange(System *, bool, RemoteProgress, void *) {
    return nullptr;
}
