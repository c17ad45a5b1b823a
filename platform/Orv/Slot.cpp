/*
 * Turns on an object's notifications, and does nothing for null.
 */
#include "Orv/Slot.h"

namespace Orv::Slot::detail {

void switchOn(PtrInterface* made) {
   if (made) {
      made->hasNotificationActiveIs(true);
   }
}

} // namespace Orv::Slot::detail
