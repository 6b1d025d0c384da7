/*
 * Updates the sort column and direction when a list header is clicked.
 */
#include "bids/SortOrder.h"

void SortOrder::ColumnClicked(int column) {
  if (column == column_) {
    order_ = order_ == kAscending ? kDescending : kAscending;
  } else if (column != 0) {
    column_ = column;
    order_ = kAscending;
  }
}
