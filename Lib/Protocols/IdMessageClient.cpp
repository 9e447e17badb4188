#include "IdMessageClient.h"

void TIdMessageClient::WriteMessage(TIdMessage&, bool)
{
    // The MIME writer is not part of this build yet.
    throw EIdException("Message writer not available.");
}
