#include "app/config.hpp"
#include "ui/app_context.hpp"
#include "ui/asset_table.hpp"

namespace oryn {

// Kept apart from the rest of the context so that code and tests that never
// build the real context do not need the generated page files.
Result<AppContext> build_app_context() { return make_app_context(build_config(), embedded_assets()); }

}
