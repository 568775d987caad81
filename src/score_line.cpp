/*
 * Tests names byte by byte and builds the error statuses, which quote the rejected line whole.
 */
#include "score_line.h"

#include <string>

#include "byte_masks.h"

bool isName(std::string_view text) {
  // The loop alone would accept an empty text.
  if (text.empty()) return false;
  for (char c : text)
    if (!is(kName, c)) return false;
  return true;
}

Status emptyNameOrList(std::string_view line) {
  std::string message = "Nome o lista esami vuota in <";
  message.append(line).append(">");
  return Status::Error(std::move(message));
}

Status badScore(std::string_view run, std::string_view line) {
  std::string message = "Voto ";
  // A line feed that ends `line` stays inside the angle brackets.
  message.append(run).append(" non corretto in <").append(line).append(">");
  return Status::Error(std::move(message));
}
