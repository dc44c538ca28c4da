// The local profile's vocabulary: the vehicle keys and their defaults, the keys that stay on
// this computer or that only privileged members push, the threshold migration, roles and
// permissions, notification sync, and the conversions between the profile and a vehicle
// document. Each topic is a module of this folder; callers import them all from here.
export * from './keys';
export * from './roles';
export * from './documents';
export * from './migrations';
export * from './notifications';
export { docText } from './stored';
