/*
 * Defines both host-name arrays; without the header's extern declarations these constants would
 * have internal linkage.
 */
#include "update_servers.h"

const CHAR8 gUpdateUploadServerName[] = SETUP_UPDATE_UPLOAD_SERVER;
const CHAR8 gUpdateDownloadServerName[] = SETUP_UPDATE_DOWNLOAD_SERVER;
