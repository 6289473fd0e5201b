/*
 * Tears down the HTTP, DNS and download units, in that order.
 */
#include "net_client.h"

VOID NetClientTeardown() {
  HttpTeardown();
  DnsTeardown();
  DownloadTeardown();
}
