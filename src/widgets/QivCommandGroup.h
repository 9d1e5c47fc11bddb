#pragma once

// The group of a command pair, kept as the tag of its tool button and menu
// item: what switches the pair on and off.
enum QivCommandGroup : int {
    kQivNoGroup = 0,          // always enabled: Open
    kQivPictureGroup = 1,     // needs an active picture window
    kQivColourGroup = 2,      // needs a selected colour in it: the two pick commands
    kQivEditDeleteGroup = 3,  // Edit and Delete color, switched by the window's selection
};
