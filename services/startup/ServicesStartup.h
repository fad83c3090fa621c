#pragma once
// The service client's start-up and shut-down: the backup lists, the service-API client (which
// reads or makes the device id and writes it back), the account object (which reads the account
// file) and the web links come up in this order and go down in reverse. None of them sends a
// request on the way; shut-down first lets running avatar transfers end (16 seconds at most).

namespace services {

void StartServices();
void StopServices();

} // namespace services
