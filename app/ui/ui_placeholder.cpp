// The design system and pages live in this folder.
