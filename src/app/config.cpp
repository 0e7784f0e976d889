/*
 * Fills a Config from build-time macros; product_name keeps its default and data_dir stays empty.
 */
#include "app/config.hpp"

namespace oryn {

Config build_config()
{
    Config config;
    config.version = ORYN_VERSION;
    config.app_id = ORYN_APP_ID;
    config.service_url = ORYN_SERVICE_URL;
    config.update_url = ORYN_UPDATE_URL;
    config.update_pubkey = ORYN_UPDATE_PUBKEY;
    return config;
}

}
