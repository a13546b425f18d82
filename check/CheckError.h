// The failure that ends a check before it has a report: a page that cannot be
// fetched or read. Its message is the one the user is shown.
#pragma once

#include "base/Exceptions.h"

namespace bqw::check {

class ECheck : public Exception {
public:
    using Exception::Exception;
};

} // namespace bqw::check
