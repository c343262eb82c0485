#pragma once

// Which position source moves a terrain's tile focus.
enum class TerrainUpdateType { MainRolePosition = 0 };
