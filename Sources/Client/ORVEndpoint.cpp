/*
 * Builds the full URL by appending path and query text to the base URL exactly as given.
 */
#include "Client/ORVEndpoint.h"

std::string ORVEndpoint::url() const {
    std::string text = baseUrl();
    if (auto tail = path(); !tail.empty()) {
        text += tail;
    }
    if (auto query = parameters(); !query.empty()) {
        text += query;
    }
    return text;
}
