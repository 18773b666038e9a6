#pragma once

#include "firmware_update/link.h"

namespace rivetta {

// The host's libquordll.so: the functions linked at load time, and the command transaction
// bound by name from the already loaded library at the first command. A quordll without a
// required function is named in an error message; the binding is tried again at every
// command until it succeeds.
class QuordllLink : public RivettaLink {
public:
    int Transaction(std::uint8_t* buffer, int sendLength, int receiveCapacity) override;
    int Sel(int kind) override;
    int AcreQuorId() override;
    int DelQuorId() override;
    int GetKvdlType() override;
    int SelConnectNo(int n) override;
    int GetProductId(int n) override;
    int Type3(int step, std::uint8_t* buffer, int sendLength) override;
};

}  // namespace rivetta
