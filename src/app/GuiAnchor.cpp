// Keeps the window library non-empty while its first unit is being written.
namespace quorlix {
void QuorlixGuiAnchor() {}
}  // namespace quorlix
